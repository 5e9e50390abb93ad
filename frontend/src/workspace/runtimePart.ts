/** The workspace as a runtime part: the one workspace actor of the running application. */
import { runtimePart, useRuntimePart } from "../services/runtimeParts";
import type { WorkspaceActor } from "./machine";

export const workspacePart = runtimePart<WorkspaceActor>("workspace");

export function useWorkspace(): WorkspaceActor {
  return useRuntimePart(workspacePart);
}
