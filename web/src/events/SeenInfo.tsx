// What "Since you were away" counts as seen, told on request.

export function SeenInfo() {
  return (
    <div className="away-info">
      <p className="away-info-title">What shows here</p>
      <p>“Needs you” and “Running now” are live states: seeing them does not clear them; they leave when the session changes. “Finished” lists the newest sessions with requests, outputs or comments you have not seen since they happened.</p>
      <p className="away-info-title">A session counts as seen when</p>
      <p>· Claude Desktop shows no blue dot on it: you have seen it there up to its last activity, or</p>
      <p>· its pane is on screen here for <b>2</b> s while this window is in front, or</p>
      <p>· you press Seen on its row, or Mark all as seen.</p>
      <p>Time passing or a restart clears nothing.</p>
    </div>
  );
}
