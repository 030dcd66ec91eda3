/*
 * Holds the tool's whole help as one text and writes it to the stream that the caller picks.
 * Nothing in it is computed: command names, options, limits and exit statuses are typed out by
 * hand and not taken from the code that carries them out. A change to a command therefore has to
 * be repeated here. The shorter usage lines that commands such as ini, env and html2text print on
 * bad words are separate texts kept beside those commands, and they need the same care.
 */
#include "Commands.h"

namespace korvel::tool {

void PrintHelp(std::FILE* out) {
  // The raw literal keeps backslashes as typed, which the registry path and the list of escapes
  // rely on. In an ordinary literal the \0 in that list would become a real zero byte, and fputs
  // would stop printing there. The literal ends at the first closing parenthesis directly followed
  // by a double quote, so the text must not contain that pair; "once" in quotes followed by a
  // parenthesis is the reverse order and does no harm. Usage starts right after the opening
  // parenthesis to avoid a blank first line, and the last line carries its own line break because
  // fputs adds none.
  std::fputs(
      R"(Usage: korvel COMMAND [ARGUMENTS]
  or:  korvel --help | --version
The product's settings, folders, schedule and job queue, its stand-ins and its
XML transformation, from the command line.

Commands:

  env
      Print every value of the host environment (data, program, mailer,
      subscriber program, job message, documents and work folders, registry
      root) and the registry, profile and autostart folders in use, one
      NAME=VALUE line each. A program folder, mailer or subscriber program
      that does not exist is named on standard error.

  registry get ROOT KEY NAME
      Print the stored type code, a TAB and the value as the product reads it:
      text as it is, numbers in decimal, byte arrays in hexadecimal. Exits 1
      when the value cannot be read.
  registry set ROOT KEY NAME TYPE VALUE
      Write VALUE with registry type TYPE (1 REG_SZ, 2 REG_EXPAND_SZ,
      3 REG_BINARY, 4 REG_DWORD, 5 REG_DWORD_BIG_ENDIAN, ...). For type 3 VALUE
      is hexadecimal bytes; for 4 and 5 a decimal 32-bit number; otherwise
      text. A VALUE that is not of its type's form is refused: nothing is
      written and the exit status is 1.
  registry delete ROOT KEY NAME
      Remove the value.
      ROOT is HKCU, HKLM (or another HKEY_ name) or a number; KEY is a path
      with backslashes, such as 'Software\Brenlo\Korvel'; NAME '' is the key's
      default value. The Run key of HKCU is the desktop's autostart folder.
      An error prints its number, source and description, TAB-separated on one
      line, to standard error, and exits 1.

  ini get FILE SECTION KEY [DEFAULT]
      Print the value as the product reads it (at most 1023 bytes), or DEFAULT
      (empty when not given) when it is missing or empty.
  ini set FILE SECTION KEY VALUE
      Write the value (an empty VALUE writes 'KEY=').
  ini delete FILE SECTION KEY
      Remove the key.
      A FILE without a folder is in the profile folder (see korvel env).

  schedule add ID DATE TIME KIND [--repeat COUNT UNIT] [--logs] [--note TEXT]
               [KEY=VALUE...]
      Add a scheduled item to kvschd.kvs in the data folder: its identifier,
      date (YYYY-MM-DD), time of day (HH:MM[:SS]) and kind (mailing,
      subscriber or a number); --repeat moves it on by COUNT hours, days,
      weeks, months or years after each run; --logs keeps send logs.
      KEY=VALUE pairs go to its job file, scheduler/ID.job: section "Job" for
      a mailing, "Subscriber" for a subscriber run (Account, ShowSession); a
      key that is neither is written with a warning naming the nearest one.
      ID is a file name of at most 246 bytes (its sent log is send-ID.log)
      and not yet scheduled. A data folder named by KORVEL_DATA_PATH must
      exist; the default one is made on first use.
  schedule list [--tsv]
      Print the scheduled items in the order the Scheduler walks them as a
      table: identifier, kind, next moment, repeat ("every 2 weeks", "once"),
      send logs and note. With --tsv one line per item, its nine stored
      fields TAB-separated, for scripts.
  schedule remove ID
      Take the item ID out as the Scheduler does with a finished one: its job
      file (only for an ID that is a plain file name), then its record.
      Waits, as schedule pass does, while a pass runs. Exits 1 when there is
      no such item or its job file cannot be removed (the item then stays).
  schedule pass
      Run one pass over the scheduled items now, as KVSdlr does every 20
      seconds: submit due mailings to the job queue, start due subscriber
      runs, move repeating items on and remove finished ones. Prints each
      status text of the pass as a line, then tells the main program (over
      the session bus, through korvel-peer) what KVSdlr would. Exit status 0
      after a pass that went through, 1 after one that failed (its error is
      the last line), 3 when another pass on the data folder ran for more
      than 5 seconds.
  queue list
      Print whether the job queue is active, then every submitted job with
      its moment of submission and its properties.

  peer main [--refuse] [--delay MS]
      Stand in for the main program: serve DDE service "DDE_KV_Main", topic
      "DDE_KV_MTopic", on the session bus and print one line per event:
      CONNECT <topic>, POKE <item> <text>, EXECUTE <command>, REQUEST <item>,
      DISCONNECT (control bytes escaped as \r \n \t \\ \0 \xHH).
      --refuse refuses every conversation; --delay answers each transaction
      after MS milliseconds. Runs until interrupted.
  peer editor --service NAME [--location TEXT] [--ishtml TEXT] [--delay MS]
      Stand in for the message editor: serve service NAME, topic
      "DDE_KV_ETopic"; a request for "LOCATION" or "ISHTML" is answered with
      TEXT and a terminating zero byte (no answer without the option).
      Both stand-ins are the program korvel-peer, which must be in the same
      folder as korvel.
  peer watch
      Print the requests left for the main program (kv.status, [Mailer]
      Status) and the Delivery Console (kvmailer.dat, [Delivery Console]
      Close) in the data folder, once at start when set and then whenever
      one changes. Runs until interrupted.

  transform XML XSL [OUT]
      Transform the XML file or URL with the XSL style sheet as the XML
      Transformer add-on does, and write the result to OUT, or to standard
      output. A failure prints, to standard error, one line for people (the
      file, line and column where known, and the reason, e.g.
      "news.xml:3:7: Opening and ending tag mismatch: ..."), then the
      error's number on one line and its report on the next, and exits 1.

  html2text [FILE | --help]
      Write the plain-text rendering of the HTML in FILE (standard input when
      FILE is absent or -) as the XML Transformer add-on hands it to a text
      message: its bytes exactly, CR LF line breaks, nothing added.

  --help
      Print this text.
  --version
      Print the version.

Environment: KORVEL_DATA_PATH, KORVEL_PROGRAM_PATH, KORVEL_MAILER_PATH,
KORVEL_SUBSCRIBER_PROGRAM_PATH, KORVEL_JOB_MESSAGE_PATH, KORVEL_REGISTRY_ROOT,
KORVEL_DOCUMENTS_PATH, KORVEL_WORK_PATH, KORVEL_REGISTRY_DIR, KORVEL_PROFILE_DIR,
and the XDG base-directory variables.
Exit status: 0 done, 1 failed, 2 bad usage.
)",
      out);
}

}  // namespace korvel::tool
