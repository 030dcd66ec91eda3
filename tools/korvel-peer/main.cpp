// korvel-peer: what `korvel peer main|editor` becomes. It takes the words after
// "peer", so `korvel-peer main --refuse` is `korvel peer main --refuse`.
#include "PeerServer.h"

int main(int argc, char** argv) {
  return korvel::tool::ServePeer(korvel::tool::Words(argv + 1, argv + argc));
}
