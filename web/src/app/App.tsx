import { Component, type ComponentChildren } from "preact";
import { closeCurrentWindow } from "../native/bridge";
import { showFatalOverlay } from "./fatal";
import type { Screen } from "./route";
import {
  EntryWindow,
  GetStartedWindow,
  NotifyWindow,
  SettingsWindow,
  TimerWindow,
  UpdateWindow,
  WelcomeWindow,
} from "./screens";

/** Reports an error thrown while rendering or in a lifecycle method of the screen. */
export class FatalBoundary extends Component<{ children?: ComponentChildren }, { failed: boolean }> {
  state = { failed: false };

  componentDidCatch(error: unknown, info?: { componentStack?: string }) {
    const stack = info?.componentStack;
    showFatalOverlay(`Component stack:${stack ? stack : " (none)"}`, error);
    this.setState({ failed: true });
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export function ScreenView({ screen }: { screen: Screen }) {
  switch (screen) {
    case "settings":
      return <SettingsWindow />;
    case "getstarted":
      return <GetStartedWindow onFinished={closeCurrentWindow} />;
    case "welcome":
      return <WelcomeWindow />;
    case "entry":
      return <EntryWindow />;
    case "notify":
      return <NotifyWindow />;
    case "update":
      return <UpdateWindow />;
    default:
      return <TimerWindow />;
  }
}
