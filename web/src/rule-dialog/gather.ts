// The candidate sources, gathered each time the dialog opens; each result is merged in as it comes.
import { activityForRange, bridgeLastTab } from "../native/commands";
import { openAppNames, openTabs } from "../native/settings";
import { nowSeconds } from "../time/clock";
import { RECENT_DAYS, type CandidateSources, type OpenTab } from "./candidates";
import { recentTerms } from "./recent";

export function gatherCandidates(merge: (p: Partial<CandidateSources>) => void): void {
  openAppNames().then((openApps) => merge({ openApps }));
  openTabs().then((tabs) => merge({ openTabs: tabs as OpenTab[] }));
  const to = nowSeconds();
  const from = to - RECENT_DAYS * 86_400;
  activityForRange(from, to).then(
    (rows) => merge({ recentTerms: recentTerms(rows, from, to) }),
    () => undefined,
  );
  bridgeLastTab().then(
    (lastPage) => merge({ lastPage }),
    () => undefined,
  );
}
