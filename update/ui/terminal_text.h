// Text as a terminal lays it out: how many character cells a UTF-8 line takes (wide
// East Asian characters two, escape sequences none) and the rows it takes once cut at
// the terminal's width. The console panel counts its rows this way, so that it can go
// back over exactly what it drew.
#pragma once

#include <string>
#include <vector>

// Cells of one code point: 2 for wide and full-width characters, 0 for combining
// marks and controls, else 1.
int CellWidth(char32_t codePoint);
// Cells of a line (no line breaks), escape sequences ("\x1b[...m") counted as none.
int CellsOf(const std::string& utf8);
// The line cut into rows of at most columns cells each (whole characters, escape
// sequences kept); one empty row for an empty line. columns <= 0: the line whole.
std::vector<std::string> WrapToCells(const std::string& utf8, int columns);
