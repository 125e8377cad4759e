#pragma once
// Whether a refresh token is stored (signed in), answered without ever
// waiting on the credential store: a Secret Service may take its time (an
// unlock prompt) or hang for good, and the main loop must not wait for it.
//
// Asks run through `start` (a worker thread) one at a time and their answer
// is kept; until the first one arrives the program counts as signed out. An
// ask that failed (a keyring gone or locked) tells nothing: the last answer
// stands, and only with none known does it count as signed out. The
// program's own credential writes and removals are noted at once, and an ask
// that began before such a note is dropped, so a late answer never undoes a
// sign-in or sign-out. Callbacks run through `post` (the main thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qt::app {

class SessionProbe {
 public:
  // Blocks: the credential store's answer, nothing when it could not be had.
  using Ask = std::function<std::optional<bool>()>;
  using Task = std::function<void()>;
  using Runner = std::function<void(Task)>;

  SessionProbe(Ask ask, Runner start, Runner post);

  // The last answer; nothing before the first.
  std::optional<bool> known() const;
  // What the program goes by now: false until an answer came.
  bool signed_in() const { return known().value_or(false); }

  // Asks the credential store in the background. While an ask runs, a new
  // request makes it ask once more when it is done.
  void ask();
  // ask(), unless one was asked for before.
  void ask_first();
  // What a page's question gets: the answer known now, with an ask in the
  // background so that a change made outside the program is followed.
  bool recheck() {
    ask();
    return signed_in();
  }

  // An answer the program learned itself (a token written, read or removed).
  void note(bool stored);

  // Runs `then` once the first answer is there (posted at once when it is).
  void when_known(Task then);
  // Runs `changed` with every answer of an ask that turned signed_in() around;
  // notes are announced by whoever made the change.
  void on_change(std::function<void(bool)> changed);

 private:
  struct State;
  static void run(const std::shared_ptr<State>& s, uint64_t notes);
  // A hung ask keeps its state alive after the probe is gone.
  std::shared_ptr<State> s_;
};

}  // namespace qt::app
