// A comment's attached file: images only through <img>, everything else as a
// download link, so the page never navigates to a file whose content it does
// not control.
import type { FileRef } from "../contract/records";

const IMAGE = /\.(png|jpe?g|gif|webp|avif|bmp|svg)$/iu;

export function fileUrl(file: FileRef): string {
  return `/api/files/${encodeURIComponent(file.id)}/${encodeURIComponent(file.name)}`;
}

function isImage(name: string): boolean {
  return IMAGE.test(name);
}

export function Attachment({ file }: { file: FileRef }) {
  return isImage(file.name) ? (
    <img className="attachment-image" src={fileUrl(file)} alt={file.name} loading="lazy" />
  ) : (
    <a className="attachment-file" href={fileUrl(file)} download={file.name}>
      {file.name}
    </a>
  );
}
