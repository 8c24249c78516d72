import { fireEvent, waitFor } from "@testing-library/react";

// The window's focus starts a library refresh through a listener that an effect attaches once the
// workspace is ready, which may be a moment after the workspace shows. Focus again until `started`
// holds: the test neither races the effect nor, once a refresh has started, starts another.
export async function refreshOnFocus(started: () => void) {
  await waitFor(() => {
    fireEvent.focus(window);
    started();
  });
}
