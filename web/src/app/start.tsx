import { render } from "preact";
import { FatalBoundary, ScreenView } from "./App";
import { installDocumentBehaviours } from "./behaviours";
import { showFatalOverlay } from "./fatal";
import { isPopover, screenFor } from "./route";
import { watchTheme } from "../ui/theme";

/** A window's start-up, in order. */
export function startWindow(): void {
  const screen = screenFor(window.location.search);
  if (isPopover(screen)) document.body.classList.add("window--popover");
  installDocumentBehaviours();
  watchTheme();
  window.addEventListener("error", (e) => {
    showFatalOverlay("An error was thrown.", e.error ?? e.message);
  });
  window.addEventListener("unhandledrejection", (e) => {
    showFatalOverlay("A promise was rejected and nothing caught it.", e.reason);
  });
  try {
    const root = document.getElementById("root");
    if (!root) throw new Error('The page has no element with id "root".');
    render(
      <FatalBoundary>
        <ScreenView screen={screen} />
      </FatalBoundary>,
      root,
    );
  } catch (e) {
    showFatalOverlay("The window failed while it was being drawn.", e);
  }
}
