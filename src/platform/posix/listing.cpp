#include "platform/posix/shell.hpp"

namespace plat {

// Lists the folder itself, so that no name passes through an argument list however many
// saves there are: ls hides every name shorter than four characters or whose last four are
// not any case of ".gsv"; folders are listed by name, -N keeps a user's QUOTING_STYLE away,
// and -q shows what a name holds that is no printable character as '?', so that no name can
// carry a control sequence to the terminal. grep passes the rows through and says whether there
// were any.
const std::string_view PosixListingCommand =
    R"(ls -CNq -I\? -I\?\? -I\?\?\? -I'*[!.]???' -I'*[!gG]??' -I'*[!sS]?' -I'*[!vV]')"
    R"(|grep -a ^||echo 'No save files (.gsv) here.')";

} // namespace plat
