// The page's entry is kept small: it asks for the tree opened last while the rest of the page's
// script, most of its size, is still being fetched and compiled.
import "./index.css";
import { startOpeningLastTree } from "./frame/earlyTree";

startOpeningLastTree();
void import("./App").then(({ showPage }) => showPage(document.getElementById("root")!));
