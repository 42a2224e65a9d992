// The tests' OAuth 2.0 authorization server: oidc-provider on 127.0.0.1 at a port of the system's
// choosing, with the authorization code flow and PKCE (S256) for a native client, refresh token
// rotation, revocation and introspection (RFC 7662) for a resource client (Dovecot). Its own
// sign-in and consent pages take any login name, which becomes the token's "sub".
//   node server.js   prints one line, {"issuer": "http://127.0.0.1:PORT"}, once it listens
// Environment: OIDC_RESOURCE_SECRET (the resource client's secret, required), OIDC_ACCESS_TTL
// (access tokens' lifetime in seconds, default 600). It ends when its standard input closes.
import http from 'node:http';
import Provider from 'oidc-provider';

const resourceSecret = process.env.OIDC_RESOURCE_SECRET;
if (!resourceSecret) {
    console.error('OIDC_RESOURCE_SECRET is not set');
    process.exit(2);
}
const accessTtl = Number(process.env.OIDC_ACCESS_TTL || 600);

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
    server.on('request', provider.callback());
    process.stdout.write(JSON.stringify({ issuer }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
