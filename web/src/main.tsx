import { render } from "preact";

function App() {
  return <main>Quorvia Time</main>;
}

render(<App />, document.getElementById("app")!);
