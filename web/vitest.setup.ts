import { configure } from "@testing-library/react";

// findBy* and waitFor give up after this long. Their default (one second) is shorter than a render
// takes on a busy machine; a wait that succeeds returns as soon as it does.
configure({ asyncUtilTimeout: 15_000 });
