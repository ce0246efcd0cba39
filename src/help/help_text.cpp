/*
 * Builds the complete help text as one string, put together anew on each call with no state kept
 * between calls. Nearly all of it is fixed prose held in two long literals; text() joins them
 * around the listing of the video window's keys, which videoKeyLines() lays out from
 * key_table::kVideoWindowKeys. A change to a row of that table therefore reaches the listing by
 * itself. The prose does not follow it: the paragraphs after the listing, and the section on play
 * speeds, name keys such as Right, Left, Page Down, [ and Backspace in plain words, and have to be
 * edited by hand along with the table.
 */
#include "help/help_text.h"

#include "help/key_table.h"

#include <algorithm>

namespace help_text {

namespace {

// The video window's keys as samples: the keys in a column as wide as the widest and two blanks,
// then what they do.
QString videoKeyLines() {
    // Ends up as the length of the longest keys text, counted in UTF-16 units as QString::size()
    // does. That equals the number of characters for the plain ASCII keys of the table; a key
    // written with combining marks or characters outside the basic plane would count for more than
    // it shows, and its row would be padded too little. The type matches what size() returns,
    // because std::max takes two arguments of one and the same type.
    qsizetype width = 0;
    // A pass of its own, since the padding of the very first row already depends on the longest
    // one: "Space" has 5 characters, but the widest entry, "Shift+Right, Shift+Left", has 23 and
    // comes two rows later. Measuring while writing would leave the earlier rows with a narrower
    // column than the later ones. With the present table the width comes out as 23.
    for (const key_table::Row& row : key_table::kVideoWindowKeys)
        width = std::max(width, QString::fromUtf8(row.keys).size());
    // Collects the rows as one block of plain text. The columns are made with blanks alone, no
    // tabs, so they line up only where each character is shown equally wide.
    QString lines;
    // Rows come out in the order of the table, so reordering the table reorders the help. Nothing
    // here wraps or shortens a row: one that is too long simply breaks the limit of 64 characters
    // that the whole text keeps.
    for (const key_table::Row& row : key_table::kVideoWindowKeys) {
        // Three blanks mark the row as a sample, then the keys are padded on the right to width +
        // 2, so that even the widest keys stand two blanks away from their action. With a width of
        // 23 each action starts after 3 + 25 = 28 characters, which leaves 36 for the action
        // itself. "Space" gets 20 blanks behind it. "the next larger or smaller Zoom step" is
        // exactly 36 long and fills its line to 64, so making the widest keys text just one
        // character longer would push that row over the limit, although the row itself had not
        // changed.
        lines += QStringLiteral("   ") + QString::fromUtf8(row.keys).leftJustified(width + 2) +
                 QString::fromUtf8(row.action) + QLatin1Char('\n');
    }
    // The block starts directly with the first row and ends with the line break of the last one;
    // it brings no empty lines of its own. The empty lines around the listing belong to the two
    // literals in text(): the first ends with an empty line after "event list still types.", and
    // the second opens with a line break right behind its opening parenthesis, which becomes the
    // empty line before "Right and Left". Removing either one would glue the listing to a
    // paragraph.
    return lines;
}

}  // namespace

// The help window's text, as the user reads it. Its layout:
// - paragraphs are separated by one empty line;
// - a main heading (" * * * * * * Title * * * * * *") has two empty lines before and after it;
// - a sub-heading (" * * Title:") has one empty line before and after it;
// - samples of what the program shows or writes are indented by three spaces;
// - no line is longer than 64 characters, and the text ends with two empty lines.
// Every line ends with a hard break; the help window wraps lines only when it is made narrower.
QString text() {
    // In a raw literal the line breaks and blanks of the source are the text itself, so indenting
    // or rewrapping these lines changes what the user reads, and the double quotes need no
    // escaping. The literal ends only at a closing parenthesis followed by the word help and a
    // quote. References such as "see Anomalies above" or "see The Frame of Each Time Stamp below"
    // are plain words: renaming or moving a section means correcting them too. The samples are
    // worked by hand as well: frame 143 at 30 frames a second is 143 / 30 = 4.767 s.
    return QStringLiteral(R"help(Cuemark times the events that happen in a video. First you
type a list of the events you want to time. Then you play the
video, and each time an event happens you click its name.
Cuemark logs the time stamp for you, and tables and charts of
the times are then only a click away.

You can make the list of events before you play the video, and
you can still edit it while the video plays.

The video can be shown at its own speed, or stepped slowly or
quickly, forward or backward, frame by frame.

Events can also be timed without a video, against a counter
that runs like a stopwatch.

The log of time stamps is shown beside the list of events, and
it grows while the video keeps playing.

Event lists and time stamp logs can be saved and loaded again.
They are saved as comma-separated text, which a spreadsheet
reads directly.

Anomalies: the file dialog lists only AVI, WMV and MPG videos.
To pick a MOD or MOV video there, change its file extension to
MPG first, or type its name into the file-name line. With some
MPG videos a few functions may not work: Forward and Backward,
showing the first frame, and showing the frame at a chosen
position. Play and the counter work with every video.


 * * * * * * The Video * * * * * *


The main window, "Cuemark", loads the video and plays it. The
"Video Window" beside it shows the picture.

 * * Loading a Video:

Type the video's file name, with its folder, into the file-name
line at the top of the main window. Then choose "Load Video" on
the " Files " menu, or press Enter. This is also the quickest
way to load a series of videos one after another: change the
name in the line and load again.

You can also choose "Browse Files" on the " Files " menu and
double-click the video in the file dialog.

A file that cannot be played (it is no video, or it was cut
short) gets a message that names the file and says why.

A sound file (MP3, M4A) loads too. It has no picture: the
"Video Window" says so, and shows the file's cover art where
it has one. Play plays the sound, and the counter follows it.

The picture appears in the second window, the "Video Window".
The kinds of video tested are AVI, WMV and MPG. For MOD and
MOV videos, change the file extension to MPG (see Anomalies
above).

Once the video is loaded, the main window shows its size in
pixels, its number of frames and its length. The length is the
time of the last frame: the time the counter shows on it.

The " Zoom " menu shows the picture at 25% to 300% of its
native size; "Reset" brings it back. When the enlarged picture
is bigger than the window, drag it with the mouse to bring the
part you want into view.

A video too large for the screen opens at 75%, 50% or 25%:
the largest of these at which the whole picture fits beside
the main window.

 * * Viewing the Video:

Play plays the video at its own speed; the button then reads
"Stop", and pressing it again stops the video. While the video
runs, the counter shows its time stamp in the form

   MMM:SS.D

that is minutes (000 to 999), seconds (00 to 59) and tenths of
a second.

To go slower, pick a rate on the " Speed " menu, from 30 down
to 2 frames per second, and press Forward or Backward. Press
either button again to stop. With some MPG videos these two do
not work. At the end of the video, Play and Forward start
again from the beginning, while Backward steps back from the
last frame.

Zero stops everything and goes back to the beginning: the
picture shows the first frame and the counter reads 000:00.0,
as after a load. A zoom, and a click or a drag in the picture,
draw the picture again on the frame it shows, moving nothing.

The progress bar and the counter follow the running video.
Whenever the video comes to rest (Stop, its end, a single
step), the counter shows the time of the frame on the screen:
the time stamp that a click on an event logs. At the end of a
play that is the last frame's own time. A file whose rest
cannot be read (a copy that broke off) ends at its last
readable frame, and a message says so.
While the video is stopped, moving the progress bar moves the
video to that point.


 * * * * * * The Event Logger * * * * * *


The video and the list of events are the heart of Cuemark: when
an event happens in the video, click its name, and the video's
time stamp is logged with it.

 * * Creating a List of Events:

The "Event List" window opens below the main window at every
start. If you close it, " Windows " > "Event List" on the main
window brings it back.

Its left panel is a plain text editor. Type one event name per
line, in the order in which you expect the events to happen.
Do not use commas in event names.

You can edit the list at any time, even while timing. Renaming
an event does not change the lines already logged for it.

 * * Clearing the List of Events:

Remove events by selecting their text and pressing Delete, or
remove them all at once with "Clear Event List" on the
" Event List " menu, which asks you to confirm first.

 * * Saving the List of Events:

Choose "Save List" on the " Event List " menu of the event
window and give the list a name in the file dialog.

A list, and a log too, is saved in the encoding of the file it
was loaded from, and every byte of that file comes back, even
one that is no text: such a byte is shown as a question mark
in a diamond and saved as it was. Only the line breaks are
made CR LF.

 * * Loading a Previous List:

Choose "Load List" on the " Event List " menu and pick the list
in the file dialog. If a log file with the same name plus
".csv" lies beside it, that log is loaded into the log panel as
well, for example:

   Pouring.txt
   Pouring.txt.csv

The list file is plain text with the TXT extension. You may
edit it with any text editor.

 * * Timing the List of Events:

You can time events whenever the counter counts: with or
without a video, while playing or stepping, and even while
stopped.

The list starts in Edit Mode, where a click only places the
cursor. Choose "Enable List" on the " Event List " menu: the
item gets a check mark, and the mouse pointer turns into a
pointing hand over the list. From then on each click on an
event name adds that event and the current time stamp to the
log. Choose "Enable List" again to end logging.

Click the events in any order and as often as you like. You
can stop a video and go on with it later: the time stamps stay
correct. The counter without a video cannot be resumed: Play
starts it again from the beginning.

The log is always kept in time order, so an event that you log
late still lands in its place.

 * * Timing events without a video:

While "Time With Video" on the " Files " menu is unchecked, as
it is until a video is loaded, Play runs the counter without a
video, and logging follows that counter.

Loading a video checks the item and ties the counter and the
log to the video. Uncheck it yourself to make Play, the counter
and logging ignore the video.

In this mode the counter shows whole seconds, while the log
records tenths of a second.


 * * * * * * Reading the Time Stamps Log * * * * * *


The log is the right panel of the event window. It is a list
that cannot be edited directly. Each line holds a time stamp,
a comma and the event name:

   001:23.4 , Pour

The time stamp has minutes from 000 to 999, seconds from 00 to
59 and one digit of tenths. This form keeps the list sorted by
time, and lets you paste it into a spreadsheet as two columns.

 * * Changing Time Stamps in the Log:

Choose "Enable Log" on the " Log List " menu: the item gets a
check mark, and the mouse pointer turns into a pointing hand
over the log. From then on each click on a log line replaces
its time stamp with the current one. Choose "Enable Log" again
to end this mode.

 * * Deleting Time Stamps Logs:

To delete a log line, select it and press Delete.
"Clear Log List" on the " Log List " menu clears the whole log.
Both ask you to confirm first.

 * * Saving the Time Stamps Log:

Choose "Save Log" on the " Log List " menu and give the log a
name in the file dialog. The name offered is the event list's
file name with ".csv" appended. The file is comma-separated
text for a spreadsheet or a text editor.

 * * Loading the Time Stamps Log:

Choose "Load Log" on the " Log List " menu and pick the log in
the file dialog. A log named after the event list is also
loaded by itself together with the list (see Loading a
Previous List).


 * * * * * * Tables and Charts * * * * * *


Tables and charts are built from the log. Open them with
"Tables" or "Charts" on the " Windows " menu of the main
window, or with "Show Log Table" or "Show Bar Chart" on the
" Charts " menu of the event window. The "Charts" window then
offers all of them on its own " Tables " and " Charts " menus.

Every table lists the events in its first column, with the
times of each event to the right of its name. The horizontal
bar charts follow the same layout.

 * * Events Table with Time Stamps:

The time stamps of each event, as logged. The Tables commands
open with this table. Its second and third columns stay empty,
so that it lines up with the step time tables.

 * * Events Table with Step Times 1:

For each time stamp, the time since the previous stamp of any
event. This suits one person doing all the steps of a process
in turn. Column 2 holds each event's sum, column 3 its average,
and columns 4 onward the single step times.

 * * Events Table with Step Times 2:

For each time stamp, the time since the previous stamp of the
same event. This suits several people who each do one step of
a process. The columns are as in Step Times 1.

 * * Saving the Tables:

"Save Tables" on the " Tables " menu of the "Charts" window
writes all three tables as comma-separated text, without
asking, under the event list's file name with ".tab" appended,
for example:

   Pouring.txt.tab

Open it in a spreadsheet to work further on the times, or to
combine several logs.

The file is Windows-1252 text, as spreadsheets expect. When a
table holds a character that Windows-1252 lacks, such as the
first letter of "İzmir", the whole file is UTF-8 behind a
byte-order mark instead, which spreadsheets read as well.

A file of more than a few megabytes is saved with a window
that shows how far the save has got. Its Cancel button stops
the save, and an earlier file of that name stays as it was.
After the save the window shows again the table or chart that
its caption names.

When the file cannot be written, a message says so with the
file's name and the reason, such as a full disk or a folder
you may not write to. An earlier file of that name stays as it
was.

 * * Bar Chart 1 of Events:

A horizontal bar chart of the Step Times 1 values, with one row
of bars for each event.

 * * Bar Chart 2 of Events:

A horizontal bar chart of the Step Times 2 values, with one row
of bars for each event.

 * * Gantt Chart of Events:

Bar Chart 1 laid out in time: each bar starts where the
previous bar ends, so every bar stands at its true time.


 * * * * * * More Ways to Work * * * * * *


Beside the menus and buttons above, Cuemark has keys, context
menus (a right-click) and drag and drop for the work that
comes back again and again.

 * * Keys of the Video Window:

Click into the picture, or bring the "Video Window" to the
front, and the keyboard drives the video while your eyes stay
on it. The other windows keep their keys: typing into the
event list still types.

)help") + videoKeyLines() + QStringLiteral(R"help(
Right and Left, held down, step on until you let go; every
other key acts once however long it is held. Right, Left and
the jumps (Up, Down, Page Down, Page Up) stop play or stepping
first. The keys of a button do nothing while the button is
disabled, and the keys that move the video need a video with
"Time With Video" checked. The logging keys log only while
"Enable List" is checked, exactly as a click on that line of
the list does. With Ctrl, Alt or the Windows key held, none of
these keys acts.

A jump lands exactly on a frame, and the counter and the
progress bar follow it. Back from the start it stops at the
first frame; on past the end it stands at the end, as a play
that ran out does, and the next Play starts from the
beginning. At the end Left steps back from the last frame and
Right starts again from the beginning.

 * * Going Back to a Logged Time:

To check a logged event, select its line in the log and press
Enter, or right-click the line and choose "Go to This Time".
The video stops and shows the frame the line was logged on
(see The Frame of Each Time Stamp below). For a line without
one it shows the first frame at or after the line's time
stamp, the frame on which a click logs the same stamp again.
The counter and the progress bar follow.

From there step or jump through the frames around it. To move
the event to the frame where it really happened, check
"Enable Log" and click its line, as always. Going to a line
never changes it. The command works only with a video and
"Time With Video" checked, and on a line that starts with a
time stamp; elsewhere the menu item is disabled and Enter does
nothing.

 * * The Frame of Each Time Stamp:

A time stamp keeps tenths of a second, and at 30 frames a
second three frames share each tenth. So every line logged
from a video, by a click, a key or a new time stamp, also
remembers the exact frame that was shown. Rest the mouse
pointer on the line to see it, for example

   frame 143 · 4.767 s

that is the frame's number, the first frame being 0, and its
time from the first frame. "Go to This Time" shows that very
frame again. Lines typed, logged without a video or loaded
without their frames have none.

A frame stays with its line when the log is sorted, when the
line gets a new time stamp or is deleted, through undo and
redo, and after a crash. "Save Log" writes the frames to a
small file beside the log, named after it with ".frames"
appended:

   Pouring.txt.csv
   Pouring.txt.csv.frames

The log itself stays as it always was. Loading the log, with
"Load Log" or "Load List", loads its frames as well, as long
as the log has not changed since it was saved; a log changed
in a spreadsheet or a text editor loads without them.

 * * Playing Slower or Faster:

Right-click the "Video Window" for its menu of play speeds:
0.1, 0.25, 0.5, 1 and 2 times the video's own speed, the one in
force checked. The keys [ and ] choose the next slower or
faster speed, Backspace the video's own. Play plays at the
chosen speed, and a play going on changes speed at once.

The counter and every time stamp stay in the video's own time,
whatever the speed. The sound keeps its pitch; below a quarter
of the speed it is muted. Below the video's own speed the
picture keeps to the clock, with the stretched sound beside
it: every speed shows its frames at its rate, from the very
start of the video too. Loading another video keeps the
speed; Cuemark always starts at the video's own speed.

 * * Undoing Changes to the Log:

While the log has the keyboard, Ctrl+Z takes back the last
change to it: a logged line, a new time stamp, a deletion,
"Clear Log List" or "Load Log". Ctrl+Shift+Z or Ctrl+Y makes
it again. In the event list the same keys undo and redo typing.

 * * Getting Work Back after a Crash:

While Cuemark runs it keeps a copy of the event list, the log
and the list's file name, at most a second behind your last
change, in a folder of its own:

   $XDG_STATE_HOME/cuemark/

or, where XDG_STATE_HOME is not set to a full path:

   ~/.local/state/cuemark/

Closing the main window ends Cuemark at once, without a
question. When both lists are saved, the copy is removed. When
a list holds work that is in no file (it differs from what it
held when it was last loaded or saved, and is not empty), the
copy stays, and the next start asks, for example:

   Cuemark was closed with unsaved work:
   /home/me/Pouring.txt, 41 log lines. Restore it?

After any other end (a crash, a power cut, a kill) the next
start asks whether to restore that work. Yes brings both lists
back as they were, with the frame of each logged line; No starts
empty and keeps the copy aside in the same folder, as

   set-aside-<date>-<name>.journal.old

Of these, the last ten are kept and older ones removed. A copy
that cannot be read is set aside the same way, with a warning.

 * * Copying and Saving Charts and Tables:

Right-click a chart in the "Charts" window: "Copy Chart" puts
the picture on the clipboard, and "Save Chart As…" writes it
to a PNG picture or an SVG drawing, chosen by the ending of
the file name (.png or .svg). Right-click a table: "Copy
Table" puts it on the clipboard as tab-separated text, which a
spreadsheet pastes into cells.

 * * Very Long Lists:

A list and a log loaded by mistake (a video, say, loaded as
both) can make tables of millions of cells. They still show at
once, and so do the charts, which draw only what the window
shows. "Save Tables" first works out how large the file would
be: one larger than 100 MB, which no spreadsheet would open,
or larger than the room left on its disk, is not written, and
a message gives its size. The earlier file stays as it was.

 * * Statistics of the Events:

Right-click a table and choose "Show Summary": one row for
each event, with its count of stamps and, for the times since
the same event's previous stamp (its cycle time) and since the
previous stamp of any event, their count, total, mean, sample
standard deviation, minimum and maximum, in seconds. Unlike
the step time tables, no step is counted from 000:00.0 for an
event's first stamp. A name with commas is matched whole. A
line logged on a frame is measured from that frame's exact
time (see "The Frame of Each Time Stamp"), any other line from
its time stamp. "Copy Table" then copies the summary; the
" Tables " menu shows the tables again.

 * * Saving a Workbook:

Right-click a table, or the log, and choose "Save Workbook…".
A name ending in .xlsx gets a workbook with the sheets "Log"
(one row for each log line, its times and steps as numbers,
with the frame and its exact time where the line has one),
"Summary", and the three tables as times a spreadsheet can
add up. A name ending in .csv gets the Log sheet alone, as
comma-separated UTF-8 text. A save that fails says why and
leaves the earlier file as it was.

 * * Dropping Files:

Drop a video file on the main window or the "Video Window" to
load it as "Load Video" does. Drop a text file on the event
window to load it as "Load List" does, together with its
".csv" log when there is one.

 * * Saving in a Shared Folder:

In a folder that everyone may write and whose sticky bit is
set, such as /tmp, Cuemark does not save into a file or
through a link that another user put there (one that belongs
neither to you nor to the folder's owner). That user would
read what you saved, or choose which file it overwrote. The
save is refused with a message that says so; save under
another name or in another folder.

)help");
}

}  // namespace help_text
