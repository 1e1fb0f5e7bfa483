/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { cpSync } from "node:fs";
import { join, resolve } from "node:path";

// The server embeds the build output and serves only these file kinds; any
// other extension would reach the browser as the entry page, so the build
// refuses to emit it.
const servedExtensions = [".html", ".js", ".css", ".woff2"];

function onlyServedFileKinds(): Plugin {
  return {
    name: "velquin-only-served-file-kinds",
    apply: "build",
    generateBundle(_options, bundle) {
      const refused = Object.keys(bundle).filter(
        (name) => !servedExtensions.some((ext) => name.endsWith(ext)),
      );
      if (refused.length > 0) {
        this.error(`the server cannot serve these build files: ${refused.join(", ")}`);
      }
    },
  };
}

// The development server injects inline scripts, which the page's content
// security policy refuses; the policy applies to the built page only.
function policyOnlyInBuild(): Plugin {
  return {
    name: "velquin-policy-only-in-build",
    apply: "serve",
    transformIndexHtml(html) {
      return html.replace(/<meta\s+http-equiv="Content-Security-Policy"[^>]*>/s, "");
    },
  };
}

// The whiteboard editor loads its fonts from the asset base the page sets
// ("/"), so they go into the build output under one folder, "fonts".
function whiteboardFonts(): Plugin {
  let outDir = "dist";
  let root = ".";
  return {
    name: "velquin-whiteboard-fonts",
    apply: "build",
    configResolved(config) {
      root = config.root;
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      cpSync(resolve(root, "node_modules/@excalidraw/excalidraw/dist/prod/fonts"), join(outDir, "fonts"), { recursive: true });
    },
  };
}

// The whiteboard editor lists, after each font's address under the page's
// asset path, the same font on an outside CDN. The page's policy refuses that
// address, and the browser reports each refused address of every font face
// as it is made (about 230 console errors per page) although the font itself
// loads from "/fonts/". The fallback is made this page's own origin, so every
// font address the editor lists is this server's. The build fails when the
// editor's code no longer has the fallback where this expects it.
const WHITEBOARD_FALLBACK = /`https:\/\/esm\.sh\/\$\{.*?\}\/dist\/prod\/`/su;

function whiteboardFontsFromHere(): Plugin {
  let replaced = false;
  return {
    name: "velquin-whiteboard-fonts-from-here",
    apply: "build",
    transform(code, id) {
      if (!id.includes("@excalidraw/excalidraw/dist/") || !code.includes("https://esm.sh/")) return null;
      const out = code.replace(WHITEBOARD_FALLBACK, "`${window.location.origin}/`");
      if (out === code) this.error(`the whiteboard editor's font fallback is no longer where the build expects it (${id})`);
      replaced = true;
      return { code: out, map: null };
    },
    buildEnd(error) {
      if (!error && !replaced) this.error("the whiteboard editor's font fallback was not found");
    },
  };
}

// The whiteboard editor's SVG export cuts each font it inlines down to the
// glyphs drawn, with code that compiles functions at run time: the page's
// policy refuses it, so every board preview logged two errors and inlined
// the whole fonts anyway, seconds later. Its two font modules are replaced
// by ones that inline the fonts whole at once (src/boards/fonts). The build
// fails when the editor no longer loads them by these names.
const WHITEBOARD_FONT_MODULES: Record<string, string> = {
  "./subset-shared.chunk.js": "src/boards/fonts/wholeFont.ts",
  "./subset-worker.chunk.js": "src/boards/fonts/wholeFontWorker.ts",
};

function whiteboardFontsWhole(): Plugin {
  let root = ".";
  const replaced = new Set<string>();
  return {
    name: "velquin-whiteboard-fonts-whole",
    apply: "build",
    enforce: "pre",
    configResolved(config) {
      root = config.root;
    },
    resolveId(source, importer) {
      const to = WHITEBOARD_FONT_MODULES[source];
      if (to === undefined || !importer?.includes("@excalidraw/excalidraw/dist/")) return null;
      replaced.add(source);
      return resolve(root, to);
    },
    buildEnd(error) {
      const missing = Object.keys(WHITEBOARD_FONT_MODULES).filter((m) => !replaced.has(m));
      if (!error && missing.length > 0) this.error(`the whiteboard editor no longer loads ${missing.join(", ")}`);
    },
  };
}

export default defineConfig({
  plugins: [react(), onlyServedFileKinds(), policyOnlyInBuild(), whiteboardFonts(), whiteboardFontsFromHere(), whiteboardFontsWhole()],
  base: "/",
  build: {
    sourcemap: false,
    // Images and fonts go inline so no other file kind is emitted.
    assetsInlineLimit: 100_000_000,
    chunkSizeWarningLimit: 1600,
  },
  server: {
    // An address, not "localhost": the tools then never ask the resolver,
    // which a minimal system may not answer for that name.
    host: "127.0.0.1",
    proxy: { "/api": process.env.VELQUIN_API ?? "http://127.0.0.1:4317" },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
