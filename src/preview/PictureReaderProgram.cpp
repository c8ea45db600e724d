// brimwell-picture-reader: decodes the picture of one file for the quick
// preview panel, which starts it with limits on its memory and processor
// time. A decode cannot be stopped from inside once it runs and some files
// take long or much memory to draw; here the panel ends it by ending this
// process, as soon as the picture is no longer wanted.
//
//   brimwell-picture-reader <path> <room width> <room height>
//
// Exit status 0: the picture, fitted into the room, is on standard output
// (PictureStream.h). 1: the file holds no picture. 2: wrong arguments or the
// picture could not be written.

#include "BuildInfo.h"
#include "preview/PictureDecode.h"
#include "preview/PictureStream.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSize>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (brimwell::answerVersionOption(argc, argv, "brimwell-picture-reader")) {
        return 0;
    }
    if (argc != 4) {
        std::fputs("usage: brimwell-picture-reader <path> <room width> <room height>\n", stderr);
        return 2;
    }
    bool widthRead = false;
    bool heightRead = false;
    const QSize room(QByteArray(argv[2]).toInt(&widthRead), QByteArray(argv[3]).toInt(&heightRead));
    if (!widthRead || !heightRead || room.isEmpty()) {
        std::fputs("brimwell-picture-reader: the room is no size\n", stderr);
        return 2;
    }
    const QString path = QFile::decodeName(argv[1]);
    // A picture is drawn without a window, so no display is opened; the
    // application still loads the image plugins and the fonts an SVG's text
    // draws with. It sees none of the arguments: a file's name is no option.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int applicationArgc = 1;
    const QGuiApplication application(applicationArgc, argv);
    const QImage picture = brimwell::decodePictureForRoom(path, room);
    if (picture.isNull()) {
        return 1;
    }
    const QByteArray stream = brimwell::pictureStream(picture);
    qsizetype written = 0;
    while (written < stream.size()) {
        const ssize_t step = ::write(STDOUT_FILENO, stream.constData() + written, size_t(stream.size() - written));
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            return 2;
        }
        written += step;
    }
    return 0;
}
