#pragma once
// imagepos --render: the board of a background and a position file drawn
// into a PNG file without showing the window. The window's own commands
// load the files, through the decoding service as always, so the picture
// is the board the window would show; every message they would show is a
// line on standard error instead.

#include <QString>

namespace BoardRender {

// The exit status: CommandLine::RenderStatus. All names full paths.
int run(const QString& background, const QString& positions, const QString& output);

}  // namespace BoardRender
