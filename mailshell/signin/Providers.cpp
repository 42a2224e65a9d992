#include "Providers.h"

#include "core/files/SuiteFile.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mailshell {

QList<Provider> presetProviders()
{
    Provider google;
    google.name = QStringLiteral("google");
    google.servers = {QStringLiteral("pop.gmail.com"), QStringLiteral("pop.googlemail.com")};
    google.issuer = QUrl(QStringLiteral("https://accounts.google.com"));
    google.authorizationEndpoint = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    google.tokenEndpoint = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    google.scope = QStringLiteral("https://mail.google.com/");
    // Google gives a refresh token only for offline access, and again only with a new consent.
    google.extraParameters = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                              {QStringLiteral("prompt"), QStringLiteral("consent")}};

    Provider microsoft;
    microsoft.name = QStringLiteral("microsoft");
    microsoft.servers = {QStringLiteral("outlook.office365.com"), QStringLiteral("pop-mail.outlook.com"),
                         QStringLiteral("pop.outlook.com")};
    microsoft.issuer = QUrl(QStringLiteral("https://login.microsoftonline.com/common/v2.0"));
    microsoft.authorizationEndpoint =
        QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
    microsoft.tokenEndpoint = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    // offline_access is Microsoft's way to a refresh token.
    microsoft.scope = QStringLiteral("https://outlook.office.com/POP.AccessAsUser.All offline_access");
    return {google, microsoft};
}

bool isSafeEndpoint(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

namespace {

// An endpoint's text, checked; `error` set when it is there but not usable.
QUrl endpoint(const QJsonObject& entry, const char* key, const QString& name, QString* error)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (value.isUndefined())
        return {};
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!value.isString() || !isSafeEndpoint(url))
        *error = QStringLiteral("%1's \"%2\" is not an https address (nor http on this machine)")
                     .arg(name, QLatin1String(key));
    return url;
}

QString text(const QJsonObject& entry, const char* key, const QString& name, QString* error)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isUndefined() && !value.isString())
        *error = QStringLiteral("%1's \"%2\" is not a text").arg(name, QLatin1String(key));
    return value.toString();
}

} // namespace

ProviderList readProviders(const QByteArray& fileBytes)
{
    ProviderList list{presetProviders(), {}};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(fileBytes, &parseError);
    if (!document.isObject()) {
        list.error =
            document.isNull()
                ? QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset)
                : QStringLiteral("not a JSON object of providers");
        return list;
    }
    const QJsonObject providers = document.object();
    for (auto it = providers.begin(); it != providers.end(); ++it) {
        const QString name = it.key();
        if (!it.value().isObject()) {
            list.error = QStringLiteral("%1 is not a JSON object").arg(name);
            return list;
        }
        const QJsonObject entry = it.value().toObject();
        auto preset = std::find_if(list.providers.begin(), list.providers.end(),
                                   [&name](const Provider& p) { return p.name == name; });
        Provider provider = preset != list.providers.end() ? *preset : Provider{};
        provider.name = name;
        QString error;
        if (entry.contains(QLatin1String("issuer"))) {
            provider.issuer = endpoint(entry, "issuer", name, &error);
            if (!entry.contains(QLatin1String("authorization_endpoint")))
                provider.authorizationEndpoint.clear();
            if (!entry.contains(QLatin1String("token_endpoint")))
                provider.tokenEndpoint.clear();
        }
        if (entry.contains(QLatin1String("authorization_endpoint")))
            provider.authorizationEndpoint = endpoint(entry, "authorization_endpoint", name, &error);
        if (entry.contains(QLatin1String("token_endpoint")))
            provider.tokenEndpoint = endpoint(entry, "token_endpoint", name, &error);
        if (entry.contains(QLatin1String("scope")))
            provider.scope = text(entry, "scope", name, &error);
        provider.clientId = text(entry, "client_id", name, &error);
        provider.clientSecret = text(entry, "client_secret", name, &error);
        const QJsonValue servers = entry.value(QLatin1String("servers"));
        if (servers.isArray()) {
            provider.servers.clear();
            for (const QJsonValue& server : servers.toArray()) {
                if (!server.isString() || server.toString().trimmed().isEmpty())
                    error = QStringLiteral("%1's \"servers\" holds something other than server names").arg(name);
                provider.servers << server.toString().trimmed();
            }
        } else if (!servers.isUndefined()) {
            error = QStringLiteral("%1's \"servers\" is not a list of server names").arg(name);
        }
        if (error.isEmpty() && provider.servers.isEmpty())
            error = QStringLiteral("%1 names no servers").arg(name);
        if (error.isEmpty() && !provider.hasEndpoints() && !provider.issuer.isValid())
            error = QStringLiteral("%1 has neither an issuer nor both endpoints").arg(name);
        if (!error.isEmpty()) {
            list.providers = presetProviders();
            list.error = error;
            return list;
        }
        if (preset != list.providers.end())
            *preset = provider;
        else
            list.providers << provider;
    }
    return list;
}

ProviderList loadProviders(const QString& folder)
{
    const QString path = QDir(folder).filePath(QLatin1String(kProvidersFileName));
    if (!QFileInfo::exists(path) && oddFileKind(path).isEmpty())
        return {presetProviders(), {}};
    QByteArray bytes;
    const FileResult read = readSuiteFile(path, bytes);
    if (!read.ok)
        return {presetProviders(),
                QStringLiteral("%1 not read: %2").arg(QLatin1String(kProvidersFileName), read.error)};
    ProviderList list = readProviders(bytes);
    if (!list.error.isEmpty())
        list.error = QStringLiteral("%1 not understood: %2").arg(QLatin1String(kProvidersFileName), list.error);
    return list;
}

std::optional<Provider> providerForServer(const QList<Provider>& providers, QStringView serverName)
{
    const QStringView server = serverName.trimmed();
    for (const Provider& provider : providers)
        for (const QString& name : provider.servers)
            if (server.compare(name, Qt::CaseInsensitive) == 0)
                return provider;
    return std::nullopt;
}

} // namespace mailshell
