// Tells its owner just before what it holds is written to the page, while
// the page still shows the old state (a function component has no moment
// like it), so that the conversation can note where the reader is.
import { Component, type ReactNode } from "react";

interface Props {
  onBeforeChange: () => void;
  children: ReactNode;
}

export class BeforeChange extends Component<Props> {
  override getSnapshotBeforeUpdate(): null {
    this.props.onBeforeChange();
    return null;
  }

  // React asks for it beside the snapshot; what follows the change is done
  // by the owner's layout effect.
  override componentDidUpdate(): void {}

  override render(): ReactNode {
    return this.props.children;
  }
}
