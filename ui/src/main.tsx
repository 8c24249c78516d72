import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/hub.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <main id="main">Orvane Hub</main>
  </StrictMode>,
);
