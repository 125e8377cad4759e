// The settings screen's side of the update check: the update module's check that tells a failed
// check from "nothing found", and its install with progress.
export {
  checkForUpdateOutcome,
  installWithProgress as installUpdate,
  readAutoUpdate,
  writeAutoUpdate,
  type CheckOutcome,
  type DownloadProgress,
  type Update,
  type UpdateStep,
} from "../update/update";
