#pragma once

// The display the windows are on.

namespace quillow_desktop::display {

// Main thread, once the toolkit has opened the display: when the connection
// to it breaks (the X server ended or closed it), logs why and what `status`
// means, then ends the process with `status`. The toolkit's own handler
// would end it too, with nothing in the log.
void end_when_lost(int status);

}  // namespace quillow_desktop::display
