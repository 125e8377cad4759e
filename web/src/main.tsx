import { startWindow } from "./app/start";

startWindow();
