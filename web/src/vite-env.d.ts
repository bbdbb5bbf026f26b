/** The program's version, set by the page build from CMakeLists.txt (vite.config.ts). */
declare const __WENDRAKE_VERSION__: string;
