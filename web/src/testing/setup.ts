// Unmounts what a screen test rendered, so each test starts on an empty page.
import { cleanup } from "@testing-library/preact";
import { afterEach } from "vitest";

afterEach(() => cleanup());
