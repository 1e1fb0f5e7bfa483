export function CommentsWindow() {
  return <main className="popup-page"><h1>Comments</h1></main>;
}
