export function App() {
  return <main>Velquin</main>;
}
