#pragma once

// The title banner and the rules, left by one key press.
void ShowTitle();
