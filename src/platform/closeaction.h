#pragma once

// What a window's close handler decides: stay open, hide, be released, or
// be minimized.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
