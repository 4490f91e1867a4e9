// The route table of GET requests; each route answers through the handler's
// response primitives. The relay and the channel list get files of their own.
#pragma once

namespace kova {

class Gestionnaire;

// Dispatches on the path part of the target as sent (not decoded), compared
// exactly; anything unrouted is a static file.
void router(Gestionnaire& g);

}  // namespace kova
