import { announceSessionChanged, fetchUserInfo, signIn, signOut } from "../sync/session";
import type { Patch, SettingsValues } from "./model";
import { Note, SettingRow } from "./parts";

const ignore = () => undefined;

export function AccountTab({ v, patch }: { v: SettingsValues; patch: Patch }) {
  if (v.signedIn) {
    const name = v.user?.name || null;
    const email = v.user?.email || null;
    return (
      <div class="set-form">
        <SettingRow label={name || email ? "Signed in as" : "Account"}>
          {name && <div class="set-who">{name}</div>}
          {email && <Note>{email}</Note>}
          {!name && !email && <Note>Signed in.</Note>}
          <div>
            <button
              type="button"
              class="btn"
              onClick={() =>
                signOut().then(() => {
                  patch({ signedIn: false, user: null });
                  announceSessionChanged().catch(ignore);
                }, ignore)
              }
            >
              Sign out
            </button>
          </div>
        </SettingRow>
      </div>
    );
  }
  return (
    <div class="set-form">
      <SettingRow label="Account">
        <Note>Not signed in.</Note>
        <div>
          <button
            type="button"
            class="btn btn--accent"
            onClick={() => {
              patch({ signInError: null });
              signIn().then(
                () => {
                  patch({ signedIn: true });
                  fetchUserInfo().then((user) => patch({ user }), () => patch({ user: null }));
                  announceSessionChanged().catch(ignore);
                },
                (e) => patch({ signInError: String(e) }),
              );
            }}
          >
            Sign in
          </button>
        </div>
        {v.signInError !== null && <p class="err">{v.signInError}</p>}
      </SettingRow>
    </div>
  );
}
