#pragma once

#include <QString>

namespace ondrel::platform {

// Per-user folders the platform assigns to the application. Any thread.
class AppPaths
{
public:
    virtual ~AppPaths() = default;
    // The per-user application-support folder: ~/.local/share/Ondrel/Ondrel on Linux,
    // %APPDATA%\Ondrel\Ondrel on Windows. Not created by this call.
    virtual QString applicationSupportDir() const = 0;
    // The system's temporary folder.
    virtual QString temporaryDir() const = 0;
};

// Qt's standard locations for organisation and application "Ondrel".
class SystemAppPaths final : public AppPaths
{
public:
    QString applicationSupportDir() const override;
    QString temporaryDir() const override;
};

// Fixed folders, for tests and tools.
class FixedAppPaths final : public AppPaths
{
public:
    FixedAppPaths(QString supportDir, QString tempDir) : m_support(std::move(supportDir)), m_temp(std::move(tempDir)) {}
    QString applicationSupportDir() const override { return m_support; }
    QString temporaryDir() const override { return m_temp; }

private:
    QString m_support;
    QString m_temp;
};

} // namespace ondrel::platform
