#include "Discovery.h"

#include "core/pop/PopErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mailshell {

namespace {

QString withoutEndSlash(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QList<QUrl> metadataUrls(const QUrl& issuer)
{
    const QString base = withoutEndSlash(issuer.toString(QUrl::RemoveQuery | QUrl::RemoveFragment));
    QUrl oidc(base + QStringLiteral("/.well-known/openid-configuration"));
    QUrl rfc8414 = issuer.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    rfc8414.setPath(QStringLiteral("/.well-known/oauth-authorization-server") + withoutEndSlash(issuer.path()));
    return {oidc, rfc8414};
}

bool applyMetadata(Provider& provider, const QByteArray& metadata, QString* why)
{
    const QJsonDocument document = QJsonDocument::fromJson(metadata);
    if (!document.isObject()) {
        *why = QStringLiteral("its metadata is not JSON");
        return false;
    }
    const QJsonObject object = document.object();
    const QString issuer = object.value(QLatin1String("issuer")).toString();
    if (withoutEndSlash(issuer) != withoutEndSlash(provider.issuer.toString())) {
        *why = QStringLiteral("its metadata names another issuer");
        return false;
    }
    const QUrl authorization(object.value(QLatin1String("authorization_endpoint")).toString(), QUrl::StrictMode);
    const QUrl token(object.value(QLatin1String("token_endpoint")).toString(), QUrl::StrictMode);
    if (!isSafeEndpoint(authorization) || !isSafeEndpoint(token)) {
        *why = QStringLiteral("its metadata has no https authorization and token endpoints");
        return false;
    }
    const QJsonArray methods = object.value(QLatin1String("code_challenge_methods_supported")).toArray();
    if (!methods.isEmpty() && !methods.contains(QStringLiteral("S256"))) {
        *why = QStringLiteral("it does not take PKCE's S256 challenge");
        return false;
    }
    if (!provider.authorizationEndpoint.isValid())
        provider.authorizationEndpoint = authorization;
    if (!provider.tokenEndpoint.isValid())
        provider.tokenEndpoint = token;
    QStringList scopes = provider.scope.split(u' ', Qt::SkipEmptyParts);
    if (scopes.isEmpty())
        scopes << QStringLiteral("openid");
    const QJsonArray supported = object.value(QLatin1String("scopes_supported")).toArray();
    if (supported.contains(QStringLiteral("offline_access")) && !scopes.contains(u"offline_access")) {
        scopes << QStringLiteral("offline_access");
        const bool hasPrompt = std::any_of(provider.extraParameters.begin(), provider.extraParameters.end(),
                                           [](const auto& pair) { return pair.first == u"prompt"; });
        if (!hasPrompt)
            provider.extraParameters.append({QStringLiteral("prompt"), QStringLiteral("consent")});
    }
    provider.scope = scopes.join(u' ');
    return true;
}

int discoverEndpoints(Provider& provider, int timeLimitMs, const std::function<bool()>& stopAsked, QString* why)
{
    QString reason = QStringLiteral("it has no metadata");
    for (const QUrl& url : metadataUrls(provider.issuer)) {
        const HttpAnswer answer = httpExchange(url, {}, timeLimitMs, stopAsked, WaitInput::Allowed);
        if (answer.outcome == HttpAnswer::Outcome::Stopped)
            return PopSignInCancelled;
        if (answer.outcome == HttpAnswer::Outcome::TimedOut) {
            reason = QStringLiteral("it did not answer within %1 seconds").arg(qMax(1, timeLimitMs / 1000));
            break;
        }
        if (answer.outcome == HttpAnswer::Outcome::Failed) {
            reason = QStringLiteral("it could not be reached (%1)").arg(answer.failure);
            break;
        }
        if (answer.outcome == HttpAnswer::Outcome::Answered && answer.status == 200) {
            if (applyMetadata(provider, answer.body, &reason))
                return 0;
            break;
        }
    }
    *why = QStringLiteral("%1 (%2): %3").arg(provider.name, provider.issuer.toString(), reason);
    return PopSignInProviderFailed;
}

} // namespace mailshell
