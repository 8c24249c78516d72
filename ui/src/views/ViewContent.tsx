import type { HubLibrary } from "../bridge/types";
import type { View } from "../components/HubShell";
import { Icon } from "../components/Icon";
import type { ProductHandlers } from "../products/shared";
import { HubUpdatePanel } from "../updates/HubUpdatePanel";
import type { HubUpdates } from "../updates/hubUpdates";
import { EmptyState } from "./EmptyState";
import { ProductGrid } from "./ProductGrid";

interface ViewContentProps extends ProductHandlers {
  view: View;
  library: HubLibrary;
  updateList: HubLibrary["products"];
  updates: HubUpdates;
  onNavigate: (view: View) => void;
  onRefresh: () => void;
}

// What each workspace view lists, below the banners.
export function ViewContent({ view, library, updateList, updates, onNavigate, onRefresh, ...handlers }: ViewContentProps) {
  switch (view) {
    case "library":
      return (
        <ProductGrid
          products={library.products}
          onRefresh={onRefresh}
          empty={
            <EmptyState
              title="No products yet."
              body="The plugins in your Orvane account appear here."
              action={
                <button type="button" className="button secondary" onClick={() => onNavigate("discover")}>
                  Explore products <Icon name="arrow" />
                </button>
              }
            />
          }
          {...handlers}
        />
      );
    case "discover":
      return (
        <ProductGrid
          products={library.offers}
          empty={<EmptyState title="More tools are on the way." body="Available plugins will appear here when they are released." />}
          {...handlers}
        />
      );
    case "updates":
      return (
        <>
          <div className="setting-group">
            <HubUpdatePanel updates={updates} blocked={handlers.busy} />
          </div>
          <ProductGrid
            products={updateList}
            empty={<EmptyState title="Your plugins are up to date." body="Updates appear here when Orvane releases them." />}
            {...handlers}
          />
        </>
      );
    case "downloads": {
      const job = handlers.job;
      if (job === null) {
        return <EmptyState title="Nothing in the queue." body="Installations and updates show their progress here." />;
      }
      return <ProductGrid products={library.products.filter((product) => product.id === job.productId)} empty={null} {...handlers} />;
    }
  }
}
