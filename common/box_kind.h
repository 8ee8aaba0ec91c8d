#pragma once

// The kind of message box a text is shown in: a window shows it so, a
// console program prints the text alone.
enum class BoxKind { warning, error, information };
