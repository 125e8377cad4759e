import "./ui/styles.css";
import { startWindow } from "./app/start";

startWindow();
