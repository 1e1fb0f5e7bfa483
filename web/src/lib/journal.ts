// A second record, in IndexedDB, of values the page keeps in local storage,
// and of those local storage has no room for. A browser writes what its
// pages put in local storage out to disk only seconds later, and a browser
// ended by a signal (a logout, a shutdown) loses what it had not written out
// yet; what is written to IndexedDB is on disk as soon as its write
// completes. Local storage holds a few megabytes per origin, which other
// pages of the origin may have filled; IndexedDB's quota is a share of the
// disk. Writes run in the order they are asked for; a failed one is left:
// the page has no third place to put the value.

const DB = "quillow-kept";
const VALUES = "values";

let opened: Promise<IDBDatabase | null> | null = null;

function open(): Promise<IDBDatabase | null> {
  if (typeof indexedDB === "undefined") return Promise.resolve(null);
  opened ??= new Promise((done) => {
    try {
      const r = indexedDB.open(DB, 1);
      r.onupgradeneeded = () => r.result.createObjectStore(VALUES);
      r.onsuccess = () => done(r.result);
      r.onerror = () => done(null);
      r.onblocked = () => done(null);
    } catch {
      done(null);
    }
  });
  return opened;
}

function write(change: (values: IDBObjectStore) => void): void {
  void open().then((db) => {
    try {
      if (db !== null) change(db.transaction(VALUES, "readwrite").objectStore(VALUES));
    } catch {
      // A database that cannot be written holds nothing more.
    }
  });
}

const under = (prefix: string) => IDBKeyRange.bound(prefix, `${prefix}\uffff`);

export const journal = {
  put: (key: string, value: string) => write((values) => values.put(value, key)),
  remove: (key: string) => write((values) => values.delete(key)),
  removeUnder: (prefix: string) => write((values) => values.delete(under(prefix))),
  /** Every value whose key begins with one of `prefixes`, by key; none when
   * the record cannot be read. */
  async entries(prefixes: readonly string[]): Promise<Map<string, string>> {
    const db = await open();
    const out = new Map<string, string>();
    if (db === null) return out;
    try {
      const values = db.transaction(VALUES, "readonly").objectStore(VALUES);
      await Promise.all(
        prefixes.map(
          (prefix) =>
            new Promise<void>((done) => {
              const r = values.openCursor(under(prefix));
              r.onsuccess = () => {
                const c = r.result;
                if (c === null) return done();
                if (typeof c.value === "string") out.set(String(c.key), c.value);
                c.continue();
              };
              r.onerror = () => done();
            }),
        ),
      );
    } catch {
      // What cannot be read is not there.
    }
    return out;
  },
};
