#include "OAuthExchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace mailshell {

namespace {

QByteArray formValue(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray formValue(const QByteArray& bytes)
{
    return bytes.toPercentEncoding();
}

void addPair(QByteArray& form, const char* key, const QByteArray& value)
{
    if (!form.isEmpty())
        form += '&';
    form += key;
    form += '=';
    form += value;
}

} // namespace

QUrl authorizationUrl(const Provider& provider, const QString& redirectUri, const QByteArray& state,
                      const QByteArray& challenge, const QString& loginHint)
{
    // Every value fully percent-encoded, so that a "+" or "&" in one cannot change the request.
    QByteArray query = provider.authorizationEndpoint.query(QUrl::FullyEncoded).toLatin1();
    addPair(query, "response_type", "code");
    addPair(query, "client_id", formValue(provider.clientId));
    addPair(query, "redirect_uri", formValue(redirectUri));
    addPair(query, "scope", formValue(provider.scope));
    addPair(query, "state", formValue(state));
    addPair(query, "code_challenge", formValue(challenge));
    addPair(query, "code_challenge_method", "S256");
    if (!loginHint.isEmpty())
        addPair(query, "login_hint", formValue(loginHint));
    for (const auto& [key, value] : provider.extraParameters)
        addPair(query, formValue(key).constData(), formValue(value));
    QUrl url = provider.authorizationEndpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QByteArray codeExchangeForm(const Provider& provider, const QByteArray& code, const QString& redirectUri,
                            const QByteArray& verifier)
{
    QByteArray form;
    addPair(form, "grant_type", "authorization_code");
    addPair(form, "code", formValue(code));
    addPair(form, "redirect_uri", formValue(redirectUri));
    addPair(form, "client_id", formValue(provider.clientId));
    addPair(form, "code_verifier", formValue(verifier));
    if (!provider.clientSecret.isEmpty())
        addPair(form, "client_secret", formValue(provider.clientSecret));
    return form;
}

QByteArray refreshForm(const QString& clientId, const QString& clientSecret, const QByteArray& refreshToken)
{
    QByteArray form;
    addPair(form, "grant_type", "refresh_token");
    addPair(form, "refresh_token", formValue(refreshToken));
    addPair(form, "client_id", formValue(clientId));
    if (!clientSecret.isEmpty())
        addPair(form, "client_secret", formValue(clientSecret));
    return form;
}

TokenAnswer readTokenAnswer(int httpStatus, const QByteArray& body)
{
    TokenAnswer answer;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return answer;
    const QJsonObject object = document.object();
    if (httpStatus == 200) {
        const QString type = object.value(QLatin1String("token_type")).toString();
        const QJsonValue access = object.value(QLatin1String("access_token"));
        if (!access.isString() || access.toString().isEmpty() || type.compare(u"bearer", Qt::CaseInsensitive) != 0)
            return answer;
        answer.kind = TokenAnswer::Kind::Tokens;
        answer.accessToken = access.toString().toUtf8();
        answer.refreshToken = object.value(QLatin1String("refresh_token")).toString().toUtf8();
        const QJsonValue expires = object.value(QLatin1String("expires_in"));
        // Some providers send the number as a text.
        answer.expiresInSeconds = expires.isString() ? expires.toString().toLongLong() : qint64(expires.toDouble());
        if (answer.expiresInSeconds < 0)
            answer.expiresInSeconds = 0;
        return answer;
    }
    const QJsonValue error = object.value(QLatin1String("error"));
    if ((httpStatus == 400 || httpStatus == 401) && error.isString() && !error.toString().isEmpty()) {
        answer.kind = TokenAnswer::Kind::Refused;
        answer.error = error.toString().left(100);
        answer.description = object.value(QLatin1String("error_description")).toString().left(200);
    }
    return answer;
}

QByteArray writeSignInRecord(const SignInRecord& record)
{
    QJsonObject object;
    object.insert(QLatin1String("provider"), record.provider);
    object.insert(QLatin1String("token_endpoint"), record.tokenEndpoint.toString(QUrl::FullyEncoded));
    object.insert(QLatin1String("client_id"), record.clientId);
    if (!record.clientSecret.isEmpty())
        object.insert(QLatin1String("client_secret"), record.clientSecret);
    object.insert(QLatin1String("refresh_token"), QString::fromUtf8(record.refreshToken));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SignInRecord> readSignInRecord(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    SignInRecord record;
    record.provider = object.value(QLatin1String("provider")).toString();
    record.tokenEndpoint = QUrl(object.value(QLatin1String("token_endpoint")).toString(), QUrl::StrictMode);
    record.clientId = object.value(QLatin1String("client_id")).toString();
    record.clientSecret = object.value(QLatin1String("client_secret")).toString();
    record.refreshToken = object.value(QLatin1String("refresh_token")).toString().toUtf8();
    if (!isSafeEndpoint(record.tokenEndpoint) || record.clientId.isEmpty() || record.refreshToken.isEmpty())
        return std::nullopt;
    return record;
}

} // namespace mailshell
