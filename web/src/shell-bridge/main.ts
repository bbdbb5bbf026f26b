// The script the shell injects at document start: the bridge, on the page's top frame only.
import { installShellBridge, type BridgeWindow } from "./bridge";

installShellBridge(window as unknown as BridgeWindow, (error) => reportError(error));
