// How long the terminal takes to answer, as the start-up probe measured it,
// and the bounds that sets on every later wait for a reply: the device's
// checks and the terminal's ways out, signal handlers among them (every
// function here is async-signal-safe). Times are on NowMs's clock.
#pragma once

#include <cstdint>

// The start-up probe's query has gone out; its attributes reply has been
// read (the first call after the probe's counts). Their times give the
// round trip that bounds every way out's wait for a reply.
void NoteProbeSent();
void NoteProbeAnswered();

// How long a way out waits for the attributes reply to a query it sends:
// twice the probe's round trip and a margin, 200 ms to 1.5 s; -1 while the
// probe is unanswered, or when its round trip was longer than 1.5 s (such
// a terminal is asked nothing more).
int ReplyBoundMs();

// Until when the probe's reply, still unanswered, may yet come (1.5 s after
// the probe); -1 once it has come.
int64_t ProbeAnswerDeadlineMs();
