import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HubApp } from "./app/HubApp";
import { desktopBridge } from "./bridge/desktopBridge";
import "./styles/hub.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HubApp bridge={desktopBridge} />
  </StrictMode>,
);
