#ifndef EXITCODE_H
#define EXITCODE_H

// What tqnctl returns to the shell. `update` returns the update's own status code
// (0 success, 1 to 8 failures); the codes here cover everything else.
namespace ExitCode {
constexpr int success = 0;
constexpr int fileUnusable = 3; // inspect: the update would end with this code for the file
constexpr int fileForNoVariant = 7; // inspect: the name rules out every variant
constexpr int exchangeFailed = 10; // no answer, or the port could not be used
constexpr int unexpectedReply = 11; // the module answered, but not as expected
constexpr int noPort = 12;
constexpr int someModulesFailed = 13; // several modules: at least one failed
constexpr int doctorFoundProblem = 14; // doctor: at least one check failed
constexpr int usage = 64;
constexpr int malformedKey = 65;
constexpr int profileRefused = 65; // write --from: a malformed profile, or one for other firmware
constexpr int oddValueRefused = 65; // write: a value the module hardly takes, without --allow-odd-value
constexpr int keyFileUnreadable = 66; // also write --from: the profile cannot be read
constexpr int recordsUnreadable = 66; // history, yield, db status: the unit database cannot be read
constexpr int keyNotStored = 73;
constexpr int reportNotWritten = 73; // update --report, read --save: the file could not be written
constexpr int keysUnprotected = 73; // the process could not be made non-dumpable: no key is read
constexpr int recordsNotWritten = 73; // db init, station: the unit database cannot be made or written
constexpr int outputNotWritten = 74; // the standard output could not be written
} // namespace ExitCode

#endif // EXITCODE_H
