// Renders the Camera tab's video card over a fixed snapshot whose video is a local MP4 made here with GStreamer,
// waits until the preview plays, saves the window as PNG and fails when the picture area is of one colour.
// Usage: vorlen_video_card_grab <out.png> <work folder>

#include "ui/AppFonts.hpp"
#include "ui/SessionBus.hpp"
#include "ui/camera/player/ModuleTypes.hpp"

#include <gst/gst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <iostream>

namespace {

bool makeTestVideo(const QString& file)
{
    gst_init(nullptr, nullptr);
    const auto description = QStringLiteral("videotestsrc num-buffers=150 pattern=smpte ! "
                                            "video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! "
                                            "openh264enc ! h264parse ! mp4mux ! filesink location=\"%1\"")
                                 .arg(file);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        std::cerr << "video pipeline: " << (error ? error->message : "unknown error") << "\n";
        if (error)
            g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!done)
        std::cerr << "video pipeline did not finish\n";
    return done;
}

// Loader items are children in the item tree, not always in the object tree.
QObject* findNamed(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (auto* child : item->children())
        if (child->objectName() == name)
            return child;
    for (auto* child : item->childItems())
        if (auto* found = findNamed(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    vorlen::example::useNoSessionBusUnlessGiven(); // as the app starts
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <out.png> <work folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QDir work(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(work.path());
    const QString video = work.absoluteFilePath("preview.mp4");
    QFile::remove(video);
    if (!makeTestVideo(video))
        return 1;

    vorlen::example::loadAppFonts();
    vorlen::example::keepModuleTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
import QtQuick
import Vorlen.Example
Window {
    id: shell
    property string movieUrl
    width: 390; height: 420; visible: true; color: "white"
    VideoCard {
        x: 10; y: 10; width: 370
        snap: ({ videoPreviewUrl: shell.movieUrl, videoStateLabel: "uploaded", videoButtonLabel: "Record video",
                 videoControlsEnabled: true, videoDetailsSummary: "preview.mp4" })
    }
}
)")
                          .toUtf8(),
                      QUrl());
    auto* window = qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{"movieUrl", QUrl::fromLocalFile(video).toString()}}));
    if (!window) {
        std::cerr << component.errorString().toStdString();
        return 1;
    }

    // Real media plays in real time: wait until the preview has moved past its first frames, at most 20 s.
    int result = 1;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        auto* rules = findNamed(window->contentItem(), "videoPreviewRules");
        const double position = rules ? rules->property("position").toDouble() : 0;
        if (position < 1.0 && waited.elapsed() < 20000)
            return;
        poll.stop();
        auto* output = qobject_cast<QQuickItem*>(findNamed(window->contentItem(), "videoOutput"));
        const QImage shot = window->grabWindow();
        if (shot.isNull() || !shot.save(out, "PNG") || !output) {
            std::cerr << "could not grab " << out.toStdString() << (output ? "" : " (no video surface)") << "\n";
            QCoreApplication::exit(1);
            return;
        }
        // The picture above the control bar: the test pattern has many colours; an empty surface has its background and
        // a few more where the card's rounded edges blend into it (9 under the software renderer).
        const QRectF area = output->mapRectToScene(QRectF(0, 0, output->width(), output->height() * 0.5));
        const qreal scale = shot.devicePixelRatio();
        QSet<QRgb> colours;
        for (int y = int(area.top() * scale); y < int(area.bottom() * scale); y += 3)
            for (int x = int(area.left() * scale); x < int(area.right() * scale); x += 3)
                colours.insert(shot.pixel(x, y));
        if (auto* media = findNamed(window->contentItem(), "mediaPlayer"); media && position < 1.0)
            std::cerr << "player status " << media->property("mediaStatus").toInt()
                      << ", error: " << media->property("errorString").toString().toStdString() << "\n";
        std::cout << out.toStdString() << " position " << position << " s, picture colours: " << colours.size() << "\n";
        QCoreApplication::exit(position >= 1.0 && colours.size() > 24 ? 0 : 1);
    });
    poll.start(100);
    result = app.exec();
    delete window;
    return result;
}
