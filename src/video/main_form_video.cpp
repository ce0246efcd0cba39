// The main window's video commands: Browse Files, Load Video, Enter in the file-name line, zoom.
#include "timing/main_form.h"

void TForm1::MFBrowseFilesClick() {}
void TForm1::MFLoadFileClick() {}
void TForm1::ZoomChange(qint32) {}

void TForm1::Edit1KeyPress(QChar key) {
    if (key == QChar(13))
        MFLoadFileClick();
}
