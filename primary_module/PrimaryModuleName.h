#pragma once

// Copies the project name, terminator included, over the start of the
// engine's second name buffer and leaves the rest of it as it is. The primary
// module's static initialiser calls it once.
void CopyProjectNameToSecondaryBuffer();
