/*
 * Puts playback rules behind QML properties: calls are forwarded to the rules when there are any,
 * and reads fall back on fixed defaults when there are none. rebuild() makes the rules anew for
 * the player object in hand. appear() and disappear() are remembered in shown_, so a player that
 * arrives after appear() starts at once. The rules' change callback becomes the stateChanged
 * signal.
 */
#include "ui/camera/player/VideoPreviewController.hpp"

#include "ui/camera/player/MediaPlayerPlatform.hpp"

#include <QMediaPlayer>

namespace vorlen::example {

VideoPreviewController::VideoPreviewController(QObject* parent) : QObject(parent) {}

VideoPreviewController::~VideoPreviewController()
{
    // The rules remove their observer from the platform, so they go first.
    rules_.reset();
    ownedPlatform_.reset();
}

void VideoPreviewController::setPlayer(QObject* player)
{
    if (player == playerObject_)
        return;
    playerObject_ = player;
    rebuild();
    Q_EMIT playerChanged();
}

void VideoPreviewController::setUrl(const QString& url)
{
    if (url == url_)
        return;
    url_ = url;
    // While shown, the rules load and play the new address at once. While hidden, new rules merely
    // hold it until appear().
    if (rules_ && shown_)
        rules_->setUrl(url_.toStdString());
    else if (rules_)
        rebuild();
    Q_EMIT urlChanged();
}

void VideoPreviewController::rebuild()
{
    rules_.reset();
    ownedPlatform_.reset();
    PlatformPlayer* platform = dynamic_cast<PlatformPlayer*>(playerObject_.data());
    // An object that is itself a PlatformPlayer is used directly and stays its owner's; a
    // QMediaPlayer is wrapped. Null or anything else leaves no rules.
    if (!platform) {
        if (auto* media = qobject_cast<QMediaPlayer*>(playerObject_.data())) {
            ownedPlatform_ = std::make_unique<MediaPlayerPlatform>(media);
            platform = ownedPlatform_.get();
        }
    }
    if (platform) {
        rules_ = std::make_unique<VideoPreviewRules>(*platform, url_.toStdString());
        // Set before appear(), whose first notification would be lost otherwise.
        rules_->changed = [this] { Q_EMIT stateChanged(); };
        if (shown_)
            rules_->appear();
    }
    // Sent without rules too, so that bindings read the defaults.
    Q_EMIT stateChanged();
}

double VideoPreviewController::position() const
{
    return rules_ ? rules_->position() : 0;
}

double VideoPreviewController::duration() const
{
    return rules_ ? rules_->duration() : 0;
}

bool VideoPreviewController::isPlaying() const
{
    return rules_ ? rules_->isPlaying() : true;
}

bool VideoPreviewController::isSeeking() const
{
    return rules_ && rules_->isSeeking();
}

double VideoPreviewController::scrubberTo() const
{
    return rules_ ? rules_->scrubberUpperBound() : 1;
}

double VideoPreviewController::scrubberValue() const
{
    return rules_ ? rules_->scrubberValue() : 0;
}

bool VideoPreviewController::scrubberEnabled() const
{
    return rules_ && rules_->scrubberEnabled();
}

QString VideoPreviewController::elapsedLabel() const
{
    return rules_ ? QString::fromStdString(rules_->elapsedLabel()) : QStringLiteral("0:00");
}

QString VideoPreviewController::totalLabel() const
{
    return rules_ ? QString::fromStdString(rules_->totalLabel()) : QStringLiteral("--:--");
}

QString VideoPreviewController::failure() const
{
    return rules_ ? QString::fromStdString(rules_->failure()) : QString();
}

void VideoPreviewController::appear()
{
    shown_ = true;
    if (rules_)
        rules_->appear();
}

void VideoPreviewController::disappear()
{
    shown_ = false;
    if (rules_)
        rules_->disappear();
}

void VideoPreviewController::togglePlayback()
{
    if (rules_)
        rules_->togglePlayback();
}

void VideoPreviewController::setSeeking(bool seeking)
{
    if (rules_)
        rules_->setSeeking(seeking);
}

void VideoPreviewController::scrub(double seconds)
{
    if (rules_)
        rules_->scrub(seconds);
}

} // namespace vorlen::example

// Declared at global scope: inside the namespace the declaration would name a different function.
void qml_register_types_Vorlen_Example();

namespace vorlen::example {

void keepModuleTypes()
{
    // The function is not called: the volatile read keeps its address referenced, so the linker
    // takes its object out of the static library.
    static void (*volatile keep)() = &::qml_register_types_Vorlen_Example;
    (void)keep;
}

} // namespace vorlen::example
