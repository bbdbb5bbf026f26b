// The program's version, whose one source is the project's version in CMakeLists.txt: the page
// build gives it to the page (vite.config.ts), as CMake gives it to the program and its package.
import { readFileSync } from "node:fs";
import { URL } from "node:url";

export function projectVersion() {
  const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const version = /^project\(wendrake VERSION (\d+\.\d+\.\d+)\b/m.exec(cmake)?.[1];
  if (!version) throw new Error("CMakeLists.txt names no version in its project()");
  return version;
}
