// How the picture is made, for the page's panel (host/web/page/panel.js): the combiner setup
// of the last draw, and a pixel traced through it. The page asks with InspectSetup,
// InspectPixel and InspectTrace (exported), and is told (Module.panel.notify) when there is
// something new to ask for.
#pragma once

namespace inspect {

// Before a frame is presented, while it can still be read back: tells the page of a new setup,
// and traces the pixel it asked about.
void Presenting();

} // namespace inspect
