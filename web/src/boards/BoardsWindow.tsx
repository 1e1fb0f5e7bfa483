export function BoardsWindow() {
  return <main className="popup-page"><h1>Boards</h1></main>;
}
