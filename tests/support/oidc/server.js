// The tests' OAuth 2.0 authorization server: oidc-provider on 127.0.0.1 at a port of the system's
// choosing, with the authorization code flow and PKCE (S256) for a native client, refresh token
// rotation, revocation and introspection (RFC 7662) for a resource client (Dovecot). Its own
// sign-in and consent pages take any login name, which becomes the token's "sub".
//   node server.js   prints one line, {"issuer": "http://127.0.0.1:PORT"}, once it listens
// Environment: OIDC_RESOURCE_SECRET (the resource client's secret, required), OIDC_ACCESS_TTL
// (access tokens' lifetime in seconds, default 600), OIDC_RECORD_FILE (optional: every state,
// authorization code, PKCE verifier, access and refresh token that passes its endpoints is appended
// there, a JSON array of [kind, value] pairs a line, so that a test knows what to look for). It
// ends when its standard input closes.
import fs from 'node:fs';
import http from 'node:http';
import Provider from 'oidc-provider';

const resourceSecret = process.env.OIDC_RESOURCE_SECRET;
if (!resourceSecret) {
    console.error('OIDC_RESOURCE_SECRET is not set');
    process.exit(2);
}
const accessTtl = Number(process.env.OIDC_ACCESS_TTL || 600);
const recordFile = process.env.OIDC_RECORD_FILE;

// The secrets of one exchange: its parameters, its answer's tokens and where it redirects to.
function secretsOf(ctx, issuer) {
    const found = [];
    const params = (ctx.oidc && ctx.oidc.params) || {};
    for (const name of ['state', 'code', 'code_verifier', 'refresh_token'])
        if (typeof params[name] === 'string' && params[name]) found.push([name, params[name]]);
    const body = ctx.body;
    if (body && typeof body === 'object' && !Buffer.isBuffer(body))
        for (const name of ['access_token', 'refresh_token'])
            if (typeof body[name] === 'string') found.push([name, body[name]]);
    const location = ctx.response.get('location');
    if (location) {
        const query = new URL(location, issuer).searchParams;
        for (const name of ['code', 'state']) if (query.get(name)) found.push([name, query.get(name)]);
    }
    return found;
}

const server = http.createServer();
server.listen(0, '127.0.0.1', () => {
    const issuer = `http://127.0.0.1:${server.address().port}`;
    const provider = new Provider(issuer, {
        clients: [
            {
                client_id: 'mailshell-test',
                application_type: 'native',
                token_endpoint_auth_method: 'none',
                redirect_uris: ['http://127.0.0.1/callback'],
                grant_types: ['authorization_code', 'refresh_token'],
                response_types: ['code'],
                scope: 'openid offline_access pop3',
            },
            {
                client_id: 'dovecot',
                client_secret: resourceSecret,
                redirect_uris: [],
                response_types: [],
                grant_types: [],
            },
        ],
        scopes: ['openid', 'offline_access', 'pop3'],
        pkce: { methods: ['S256'], required: () => true },
        rotateRefreshToken: true,
        features: {
            devInteractions: { enabled: true },
            introspection: {
                enabled: true,
                // Refresh tokens introspect as inactive, so that the POP3 server takes access tokens only.
                allowedPolicy: async (ctx, client, token) => client.clientId === 'dovecot' && token.kind === 'AccessToken',
            },
            revocation: { enabled: true },
        },
        ttl: {
            AccessToken: accessTtl,
            AuthorizationCode: 60,
            RefreshToken: 86400,
            Grant: 86400,
            Interaction: 600,
            Session: 86400,
        },
        cookies: { keys: [resourceSecret] },
        findAccount: async (ctx, sub) => ({ accountId: sub, claims: async () => ({ sub }) }),
    });
    provider.on('server_error', (ctx, error) => console.error('server_error', error.message));
    if (recordFile)
        provider.use(async (ctx, next) => {
            await next();
            const found = secretsOf(ctx, issuer);
            if (found.length) fs.appendFileSync(recordFile, JSON.stringify(found) + '\n');
        });
    server.on('request', provider.callback());
    process.stdout.write(JSON.stringify({ issuer }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
