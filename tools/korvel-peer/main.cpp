// korvel-peer: what `korvel peer main|editor` becomes. It takes the words after
// "peer", so `korvel-peer main --refuse` is `korvel peer main --refuse`.
// `korvel-peer tell ...` is how `korvel schedule pass` reaches the main program.
#include "PeerServer.h"
#include "TellMain.h"

int main(int argc, char** argv) {
  const korvel::tool::Words words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "tell") {
    return korvel::tool::TellMain(korvel::tool::Words(words.begin() + 1, words.end()));
  }
  return korvel::tool::ServePeer(words);
}
