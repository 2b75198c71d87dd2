#pragma once
// Plays the agent on a private bus: owns its name and records the links handed to it.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kelvane::widget::testing {

class RecordingAgent : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    QStringList opened;

  public slots:
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap&) { opened += uris; }
};

}  // namespace kelvane::widget::testing
